select
    i.item_id,
    i.order_id,
    i.sku,
    i.price,
    o.order_date
from {{ ref('stg_items') }} as i
join {{ ref('orders') }} as o on i.order_id = o.order_id
