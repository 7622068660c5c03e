select
    s.store_id,
    s.store_name,
    sum(o.amount) as revenue,
    count(*) as order_count
from {{ ref('orders') }} as o
join {{ ref('stg_stores') }} as s on o.store_id = s.store_id
group by s.store_id, s.store_name
